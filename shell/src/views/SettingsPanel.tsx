export { default } from '../settings/SettingsPanel';
