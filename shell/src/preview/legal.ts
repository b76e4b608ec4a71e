// The preview's terms of use: required from the start when the address asks for it, until the
// page accepts them; the acceptance reaches the store as the host's change event would.
import { shellStore } from '../store';
import { storeEventReducers } from '../store/events';
import { legalSample } from './samples';

let required = false;

/** Called once by the preview's boot; the real windows never read the fragment. */
export function startPreviewTerms(hash: string): void {
  required = hash === '#legal-required';
  if (required) shellStore.getState().setLegalRequired(true);
}

export function previewLegalStatus() {
  const sample = legalSample();
  return required ? { ...sample, required: true, acceptedAt: null } : sample;
}

export function previewLegalAccept() {
  required = false;
  shellStore.setState(storeEventReducers['legal-changed'](shellStore.getState(), { required: false }));
  return { ...legalSample(), acceptedAt: Date.now() };
}
