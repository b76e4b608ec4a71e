// Plugin content in the front end. Importing this module registers the kit's behaviours.
import './kitCopy';

export { PluginHtml, adoptKitStylesheet, renderScope, type PluginHtmlProps, type PluginTarget } from './PluginHtml';
export { PluginIcon, type PluginIconProps } from './PluginIcon';
export { sanitizePluginHtml, resolveFlyoutWidth, type DropRecord } from './sanitizer';
export { sanitizeIconSvg, iconFromPngDataUrl } from './iconSanitizer';
export { setPluginDataRoot, setEmbedRoot, buildEmbedUrl, parsePluginAssetPath, resolvePluginAsset } from './pluginRoots';
export { bindKitEvents, initKitScope, onKitEvent, onKitScope, kitInteractiveSelector } from './kit';
export { sendPluginAction } from './pluginActions';
export { collectFieldValues } from './fields';
export { tileAccentTokens, registeredTileAccent, applyAccentTokens } from './tileRegistry';
