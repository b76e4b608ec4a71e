// The kit's icons: the one table of names plugin content and the shell's menus may draw, each
// the shape of the pinned icon library's icon of that name. A name missing from the pinned
// version fails the build here, at its import. Where the pinned version keeps a name only as an
// alias, the module it points to is imported (the alias module carries no shapes).
import * as iActivity from 'lucide-react/icons/activity';
import * as iAlarmClock from 'lucide-react/icons/alarm-clock';
import * as iArchive from 'lucide-react/icons/archive';
import * as iArrowDown from 'lucide-react/icons/arrow-down';
import * as iArrowLeft from 'lucide-react/icons/arrow-left';
import * as iArrowRight from 'lucide-react/icons/arrow-right';
import * as iArrowUp from 'lucide-react/icons/arrow-up';
import * as iBattery from 'lucide-react/icons/battery';
import * as iBatteryCharging from 'lucide-react/icons/battery-charging';
import * as iBell from 'lucide-react/icons/bell';
import * as iBellOff from 'lucide-react/icons/bell-off';
import * as iBitcoin from 'lucide-react/icons/bitcoin';
import * as iBookmark from 'lucide-react/icons/bookmark';
import * as iBox from 'lucide-react/icons/box';
import * as iBug from 'lucide-react/icons/bug';
import * as iCalendar from 'lucide-react/icons/calendar';
import * as iCalendarDays from 'lucide-react/icons/calendar-days';
import * as iChartColumn from 'lucide-react/icons/chart-column';
import * as iChartLine from 'lucide-react/icons/chart-line';
import * as iChartPie from 'lucide-react/icons/chart-pie';
import * as iCheck from 'lucide-react/icons/check';
import * as iChevronDown from 'lucide-react/icons/chevron-down';
import * as iChevronLeft from 'lucide-react/icons/chevron-left';
import * as iChevronRight from 'lucide-react/icons/chevron-right';
import * as iChevronUp from 'lucide-react/icons/chevron-up';
import * as iCircle from 'lucide-react/icons/circle';
import * as iCircleAlert from 'lucide-react/icons/circle-exclamation-point';
import * as iCircleCheck from 'lucide-react/icons/circle-check';
import * as iCircleQuestionMark from 'lucide-react/icons/circle-question-mark';
import * as iCircleX from 'lucide-react/icons/circle-x';
import * as iClock from 'lucide-react/icons/clock';
import * as iCloud from 'lucide-react/icons/cloud';
import * as iCloudDrizzle from 'lucide-react/icons/cloud-drizzle';
import * as iCloudFog from 'lucide-react/icons/cloud-fog';
import * as iCloudLightning from 'lucide-react/icons/cloud-lightning';
import * as iCloudMoon from 'lucide-react/icons/cloud-moon';
import * as iCloudRain from 'lucide-react/icons/cloud-rain';
import * as iCloudSnow from 'lucide-react/icons/cloud-snow';
import * as iCloudSun from 'lucide-react/icons/cloud-sun';
import * as iCopy from 'lucide-react/icons/copy';
import * as iCpu from 'lucide-react/icons/cpu';
import * as iCreditCard from 'lucide-react/icons/credit-card';
import * as iDatabase from 'lucide-react/icons/database';
import * as iDollarSign from 'lucide-react/icons/dollar-sign';
import * as iDownload from 'lucide-react/icons/download';
import * as iDroplets from 'lucide-react/icons/droplets';
import * as iEllipsis from 'lucide-react/icons/ellipsis';
import * as iExternalLink from 'lucide-react/icons/external-link';
import * as iEye from 'lucide-react/icons/eye';
import * as iEyeOff from 'lucide-react/icons/eye-off';
import * as iFile from 'lucide-react/icons/file';
import * as iFileText from 'lucide-react/icons/file-text';
import * as iFunnel from 'lucide-react/icons/funnel';
import * as iFlame from 'lucide-react/icons/flame';
import * as iFolder from 'lucide-react/icons/folder';
import * as iFolderOpen from 'lucide-react/icons/folder-open';
import * as iGauge from 'lucide-react/icons/gauge';
import * as iGlobe from 'lucide-react/icons/globe';
import * as iHardDrive from 'lucide-react/icons/hard-drive';
import * as iHeart from 'lucide-react/icons/heart';
import * as iHouse from 'lucide-react/icons/house';
import * as iImage from 'lucide-react/icons/image';
import * as iInfo from 'lucide-react/icons/info';
import * as iLayers from 'lucide-react/icons/layers';
import * as iLayoutGrid from 'lucide-react/icons/layout-grid';
import * as iLink from 'lucide-react/icons/link';
import * as iList from 'lucide-react/icons/list';
import * as iLoaderCircle from 'lucide-react/icons/loader-circle';
import * as iLock from 'lucide-react/icons/lock';
import * as iMail from 'lucide-react/icons/mail';
import * as iMapPin from 'lucide-react/icons/map-pin';
import * as iMemoryStick from 'lucide-react/icons/memory-stick';
import * as iMenu from 'lucide-react/icons/menu';
import * as iMessageCircle from 'lucide-react/icons/message-circle';
import * as iMessageSquare from 'lucide-react/icons/message-square';
import * as iMinus from 'lucide-react/icons/minus';
import * as iMonitor from 'lucide-react/icons/monitor';
import * as iMoon from 'lucide-react/icons/moon';
import * as iMusic from 'lucide-react/icons/eighth-notes';
import * as iNetwork from 'lucide-react/icons/network';
import * as iPackage from 'lucide-react/icons/package';
import * as iPause from 'lucide-react/icons/pause';
import * as iPencil from 'lucide-react/icons/pencil';
import * as iPin from 'lucide-react/icons/pin';
import * as iPlay from 'lucide-react/icons/play';
import * as iPlug from 'lucide-react/icons/plug';
import * as iPlus from 'lucide-react/icons/plus';
import * as iPower from 'lucide-react/icons/power';
import * as iRefreshCw from 'lucide-react/icons/refresh-cw';
import * as iRepeat from 'lucide-react/icons/repeat';
import * as iRotateCw from 'lucide-react/icons/rotate-cw';
import * as iSave from 'lucide-react/icons/save';
import * as iSearch from 'lucide-react/icons/search';
import * as iSend from 'lucide-react/icons/send';
import * as iSettings from 'lucide-react/icons/settings';
import * as iSettings2 from 'lucide-react/icons/settings-2';
import * as iShare2 from 'lucide-react/icons/share-2';
import * as iShield from 'lucide-react/icons/shield';
import * as iShieldCheck from 'lucide-react/icons/shield-check';
import * as iSkipBack from 'lucide-react/icons/skip-back';
import * as iSkipForward from 'lucide-react/icons/skip-forward';
import * as iSlidersHorizontal from 'lucide-react/icons/sliders-horizontal';
import * as iSnowflake from 'lucide-react/icons/snowflake';
import * as iSparkles from 'lucide-react/icons/sparkles';
import * as iSquare from 'lucide-react/icons/square';
import * as iStar from 'lucide-react/icons/star';
import * as iSun from 'lucide-react/icons/sun';
import * as iSunrise from 'lucide-react/icons/sunrise';
import * as iSunset from 'lucide-react/icons/sunset';
import * as iTag from 'lucide-react/icons/tag';
import * as iTerminal from 'lucide-react/icons/terminal';
import * as iThermometer from 'lucide-react/icons/thermometer';
import * as iTimer from 'lucide-react/icons/timer';
import * as iTrash2 from 'lucide-react/icons/trash';
import * as iTrendingDown from 'lucide-react/icons/trending-down';
import * as iTrendingUp from 'lucide-react/icons/trending-up';
import * as iTriangleAlert from 'lucide-react/icons/triangle-exclamation-point';
import * as iTruck from 'lucide-react/icons/truck';
import * as iUmbrella from 'lucide-react/icons/umbrella';
import * as iUpload from 'lucide-react/icons/upload';
import * as iUser from 'lucide-react/icons/user';
import * as iUsers from 'lucide-react/icons/users';
import * as iVolume2 from 'lucide-react/icons/volume-2';
import * as iVolumeX from 'lucide-react/icons/volume-x';
import * as iWallet from 'lucide-react/icons/wallet';
import * as iWifi from 'lucide-react/icons/wifi';
import * as iWifiOff from 'lucide-react/icons/wifi-off';
import * as iWind from 'lucide-react/icons/wind';
import * as iWrench from 'lucide-react/icons/wrench';
import * as iX from 'lucide-react/icons/x';
import * as iZap from 'lucide-react/icons/zap';

/** Table names the pinned version keeps only as aliases, and the icons they point to. */
export const ICON_ALIASES: Readonly<Record<string, string>> = {
  'circle-alert': 'circle-exclamation-point', music: 'eighth-notes', 'trash-2': 'trash', 'triangle-alert': 'triangle-exclamation-point',
};

type IconNode = ReadonlyArray<readonly [string, Readonly<Record<string, string>>]>;
type IconModule = { __iconData?: { node: IconNode } };

const MODULES: ReadonlyArray<readonly [string, unknown]> = [
  ['activity', iActivity], ['alarm-clock', iAlarmClock], ['archive', iArchive], ['arrow-down', iArrowDown],
  ['arrow-left', iArrowLeft], ['arrow-right', iArrowRight], ['arrow-up', iArrowUp], ['battery', iBattery],
  ['battery-charging', iBatteryCharging], ['bell', iBell], ['bell-off', iBellOff], ['bitcoin', iBitcoin],
  ['bookmark', iBookmark], ['box', iBox], ['bug', iBug], ['calendar', iCalendar], ['calendar-days', iCalendarDays],
  ['chart-column', iChartColumn], ['chart-line', iChartLine], ['chart-pie', iChartPie], ['check', iCheck],
  ['chevron-down', iChevronDown], ['chevron-left', iChevronLeft], ['chevron-right', iChevronRight],
  ['chevron-up', iChevronUp], ['circle', iCircle], ['circle-alert', iCircleAlert], ['circle-check', iCircleCheck],
  ['circle-question-mark', iCircleQuestionMark], ['circle-x', iCircleX], ['clock', iClock], ['cloud', iCloud],
  ['cloud-drizzle', iCloudDrizzle], ['cloud-fog', iCloudFog], ['cloud-lightning', iCloudLightning],
  ['cloud-moon', iCloudMoon], ['cloud-rain', iCloudRain], ['cloud-snow', iCloudSnow], ['cloud-sun', iCloudSun],
  ['copy', iCopy], ['cpu', iCpu], ['credit-card', iCreditCard], ['database', iDatabase],
  ['dollar-sign', iDollarSign], ['download', iDownload], ['droplets', iDroplets], ['ellipsis', iEllipsis],
  ['external-link', iExternalLink], ['eye', iEye], ['eye-off', iEyeOff], ['file', iFile], ['file-text', iFileText],
  ['funnel', iFunnel], ['flame', iFlame], ['folder', iFolder], ['folder-open', iFolderOpen], ['gauge', iGauge],
  ['globe', iGlobe], ['hard-drive', iHardDrive], ['heart', iHeart], ['house', iHouse], ['image', iImage],
  ['info', iInfo], ['layers', iLayers], ['layout-grid', iLayoutGrid], ['link', iLink], ['list', iList],
  ['loader-circle', iLoaderCircle], ['lock', iLock], ['mail', iMail], ['map-pin', iMapPin],
  ['memory-stick', iMemoryStick], ['menu', iMenu], ['message-circle', iMessageCircle],
  ['message-square', iMessageSquare], ['minus', iMinus], ['monitor', iMonitor], ['moon', iMoon], ['music', iMusic],
  ['network', iNetwork], ['package', iPackage], ['pause', iPause], ['pencil', iPencil], ['pin', iPin],
  ['play', iPlay], ['plug', iPlug], ['plus', iPlus], ['power', iPower], ['refresh-cw', iRefreshCw],
  ['repeat', iRepeat], ['rotate-cw', iRotateCw], ['save', iSave], ['search', iSearch], ['send', iSend],
  ['settings', iSettings], ['settings-2', iSettings2], ['share-2', iShare2], ['shield', iShield],
  ['shield-check', iShieldCheck], ['skip-back', iSkipBack], ['skip-forward', iSkipForward],
  ['sliders-horizontal', iSlidersHorizontal], ['snowflake', iSnowflake], ['sparkles', iSparkles],
  ['square', iSquare], ['star', iStar], ['sun', iSun], ['sunrise', iSunrise], ['sunset', iSunset], ['tag', iTag],
  ['terminal', iTerminal], ['thermometer', iThermometer], ['timer', iTimer], ['trash-2', iTrash2],
  ['trending-down', iTrendingDown], ['trending-up', iTrendingUp], ['triangle-alert', iTriangleAlert],
  ['truck', iTruck], ['umbrella', iUmbrella], ['upload', iUpload], ['user', iUser], ['users', iUsers],
  ['volume-2', iVolume2], ['volume-x', iVolumeX], ['wallet', iWallet], ['wifi', iWifi], ['wifi-off', iWifiOff],
  ['wind', iWind], ['wrench', iWrench], ['x', iX], ['zap', iZap],
];

function shapesOf(name: string, module: unknown): IconNode {
  const node = (module as IconModule).__iconData?.node;
  if (!Array.isArray(node)) throw new Error(`the icon library has no shapes for ${name}`);
  return node;
}

const SHAPES: ReadonlyMap<string, IconNode> = new Map(MODULES.map(([name, module]) => [name, shapesOf(name, module)]));

/** The 131 icon names, in table order. */
export const KIT_ICON_NAMES: readonly string[] = Object.freeze(MODULES.map(([name]) => name));

export function isKitIcon(name: string): boolean {
  return SHAPES.has(name);
}

const SVG_NS = 'http://www.w3.org/2000/svg';
const SVG_ATTRIBUTES: Readonly<Record<string, string>> = {
  viewBox: '0 0 24 24', width: '1em', height: '1em', fill: 'none', stroke: 'currentColor', 'stroke-width': '2',
  'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
};

/** The icon of `name` as an `svg` of `doc`; a name outside the table draws circle. */
export function drawKitIcon(name: string, doc: Document = document): SVGSVGElement {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  for (const [key, value] of Object.entries(SVG_ATTRIBUTES)) svg.setAttribute(key, value);
  for (const [tag, attributes] of SHAPES.get(name) ?? SHAPES.get('circle')!) {
    const shape = doc.createElementNS(SVG_NS, tag);
    for (const [key, value] of Object.entries(attributes)) if (key !== 'key') shape.setAttribute(key, value);
    svg.append(shape);
  }
  return svg;
}
