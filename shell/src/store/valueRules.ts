// How views read configuration values: the store keeps them as received.
export function readDividerRatio(value: unknown): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return 0.5;
  return Math.min(0.85, Math.max(0.15, value));
}

export function readHoverPeekDelay(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 400;
  return Math.min(2_000, Math.max(100, Math.round(value)));
}

export function readMaxWidth(value: unknown, upperLimit?: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return 0;
  let result = Math.max(400, Math.round(value));
  if (upperLimit !== undefined && Number.isFinite(upperLimit) && upperLimit > 0) {
    result = Math.min(result, Math.trunc(upperLimit));
  }
  return result;
}

export function readMagnifyScale(enabled: unknown, value: unknown): number {
  if (!enabled || typeof value !== 'number' || Number.isNaN(value)) return 1;
  return Math.min(1.6, Math.max(1, value));
}

export function shortcutLabel(
  shortcut: { label?: unknown; special?: unknown },
  entry: { label?: unknown } | undefined,
  translate: (key: string) => string,
): string {
  if (entry && typeof entry.label === 'string' && entry.label !== '') return entry.label;
  if (shortcut.special === 'computer') return translate('settings.shortcuts.specialComputer');
  if (shortcut.special === 'trash') return translate('settings.shortcuts.specialTrash');
  return typeof shortcut.label === 'string' ? shortcut.label : '';
}
