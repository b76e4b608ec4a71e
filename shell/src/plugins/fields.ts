// What the user typed, chose and focused in plugin content, read for actions and carried across
// the plugin's re-renders.
const FIELD_SELECTOR = 'input[data-field], select[data-field], textarea[data-field]';
type FieldControl = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

function fieldControls(root: ParentNode): Array<{ name: string; control: FieldControl }> {
  const out: Array<{ name: string; control: FieldControl }> = [];
  for (const control of Array.from(root.querySelectorAll<FieldControl>(FIELD_SELECTOR))) {
    const name = control.getAttribute('data-field') ?? '';
    if (name !== '') out.push({ name, control });
  }
  return out;
}

const isInput = (c: Element): c is HTMLInputElement => c.localName === 'input';

function readFields(root: ParentNode): Record<string, string> {
  const values: Record<string, string> = {};
  for (const { name, control } of fieldControls(root)) {
    if (isInput(control) && control.type === 'radio') {
      if (control.checked) values[name] = control.value;
    } else if (isInput(control) && control.type === 'checkbox') {
      values[name] = control.checked ? 'true' : 'false';
    } else {
      values[name] = control.value;
    }
  }
  return values;
}

/** The field values of a root as a flat object, or null when no control contributed. */
export function collectFieldValues(root: ParentNode): Record<string, string> | null {
  const values = readFields(root);
  return Object.keys(values).length > 0 ? values : null;
}

export interface FieldState {
  values: Record<string, string>;
  focused?: string;
  focusedRadio?: string;
}

export function captureFieldState(root: ShadowRoot): FieldState {
  const state: FieldState = { values: readFields(root) };
  let active = root.activeElement;
  const wrapper = active?.closest('.pv-select-shell, .pv-temporal');
  if (wrapper) active = wrapper.querySelector('select[data-field], input[data-pv-temporal][data-field]') ?? active;
  const name = active?.getAttribute('data-field');
  if (active && name && active.matches(FIELD_SELECTOR)) {
    state.focused = name;
    if (isInput(active) && active.type === 'radio') state.focusedRadio = active.value;
  }
  return state;
}

/** Whether the fresh markup gives the control a default of its own, which then wins. */
function markupSetsDefault(control: FieldControl, name: string, root: ParentNode): boolean {
  if (control.localName === 'select') return control.querySelector('option[selected]') !== null;
  if (control.localName === 'textarea') return (control.textContent ?? '') !== '';
  const input = control as HTMLInputElement;
  if (input.type === 'checkbox') return input.hasAttribute('checked');
  if (input.type === 'radio') {
    return fieldControls(root).some(({ name: n, control: c }) => n === name && isInput(c) && c.type === 'radio' && c.hasAttribute('checked'));
  }
  return input.hasAttribute('value');
}

export function restoreFieldState(root: ShadowRoot, state: FieldState): void {
  let focus: FieldControl | null = null;
  for (const { name, control } of fieldControls(root)) {
    const matchesFocus =
      name === state.focused && (!isInput(control) || control.type !== 'radio' || control.value === state.focusedRadio);
    if (matchesFocus && !focus) focus = control;
    const value = state.values[name];
    if (value === undefined || markupSetsDefault(control, name, root)) continue;
    if (isInput(control) && control.type === 'checkbox') control.checked = value === 'true';
    else if (isInput(control) && control.type === 'radio') control.checked = control.value === value;
    else if (control.localName === 'select') {
      const select = control as HTMLSelectElement;
      if (Array.from(select.options).some((o) => o.value === value)) select.value = value;
    } else control.value = value;
  }
  if (!focus) return;
  focus.focus({ preventScroll: true });
  const end = focus.value.length;
  try {
    if (focus instanceof HTMLTextAreaElement || (isInput(focus) && focus.selectionStart !== null)) focus.setSelectionRange(end, end);
  } catch {
    // inputs without a text selection refuse it
  }
}
