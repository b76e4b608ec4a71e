// Plugin content in the front end. Importing this module registers the kit's behaviours.
import './kitForms';
import './kitSelect';
import './kitDates';
import './kitMenus';
import './kitTables';
import './kitCopy';
import './kitClocks';
import './kitCharts';
import './kitContent';

export { PluginHtml, adoptKitStylesheet, renderScope, type PluginHtmlProps, type PluginTarget } from './PluginHtml';
export { PluginIcon, type PluginIconProps } from './PluginIcon';
export { sanitizePluginHtml, resolveFlyoutWidth, type DropRecord } from './sanitizer';
export { sanitizeIconSvg, iconFromPngDataUrl } from './iconSanitizer';
export { setPluginDataRoot, setEmbedRoot, buildEmbedUrl, parsePluginAssetPath, resolvePluginAsset } from './pluginRoots';
export { bindKitEvents, initKitScope, onKitEvent, onKitScope, kitInteractiveSelector } from './kit';
export { KIT_ICON_NAMES, drawKitIcon, isKitIcon } from './kitIcons';
export { sendPluginAction } from './pluginActions';
export { collectFieldValues } from './fields';
export { tileAccentTokens, registeredTileAccent, applyAccentTokens } from './tileRegistry';
