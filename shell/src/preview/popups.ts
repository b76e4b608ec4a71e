// The preview has no desktop services: it keeps no managed popups.
import type { Handlers } from './handlers';

export const popupHandlers: Handlers = {
  get_managed_popups: () => [],
  popup_event_report: () => null,
  stage_notification_update: () => null,
};
