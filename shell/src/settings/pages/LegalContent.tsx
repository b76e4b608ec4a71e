// The legal texts with the acceptance of the terms; the whole window while they are required.
import { useEffect, useState, type MouseEvent } from 'react';
import { useShellStore } from '../../store';
import { errorMessage, invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import type { LegalStatus } from '../../ipc/payloads';
import { intlLocale } from '../format';
import { Alert, ChoiceButton, ChoiceGrid, ConfirmRow, SettingsRow } from '../blocks';
import { languageDisplayName, useLanguages } from '../Footer';
import { writeConfigNow } from '../writer';

const TABS = [
  ['terms', 'settings.legal.tabTerms'],
  ['license', 'settings.legal.tabLicense'],
  ['privacy', 'settings.legal.tabPrivacy'],
] as const;

function longUtcDate(text: string, language: string): string {
  const ms = Date.parse(text);
  if (!Number.isFinite(ms)) return text;
  return new Intl.DateTimeFormat(intlLocale(language), { dateStyle: 'long', timeZone: 'UTC' }).format(ms);
}

/** Links inside a document open in the browser, never in this window. */
export function openLinksOutside(e: MouseEvent) {
  const link = (e.target as Element).closest('a[href]');
  if (!link) return;
  e.preventDefault();
  const url = (link as HTMLAnchorElement).href;
  if (/^https?:/i.test(url)) invokeCommand('open_url', { url }).catch(reportFailure);
}

export function LanguageChoices() {
  const language = useShellStore((s) => s.language);
  const languages = useLanguages();
  return (
    <ChoiceGrid label={t('settings.system.language')}>
      {languages.map((code) => (
        <ChoiceButton key={code} label={languageDisplayName(code)} active={code === language} onClick={() => writeConfigNow('language', code)} />
      ))}
    </ChoiceGrid>
  );
}

export function LegalContent() {
  const language = useShellStore((s) => s.language);
  const [status, setStatus] = useState<LegalStatus | null>(null);
  const [tab, setTab] = useState<(typeof TABS)[number][0]>('terms');
  const [accepting, setAccepting] = useState(false);
  const [declining, setDeclining] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invokeCommand('legal_status').then((s) => live && setStatus(s), reportFailure);
    return () => {
      live = false;
    };
  }, []);
  if (status === null) return <p className="pv-muted">{t('settings.legal.loading')}</p>;
  const accept = async () => {
    setAccepting(true);
    setError(null);
    try {
      setStatus(await invokeCommand('legal_accept'));
    } catch (e) {
      reportFailure(e);
      setError(t('settings.legal.error').replace('{error}', errorMessage(e)));
    }
    setAccepting(false);
  };
  const decline = () => invokeCommand('legal_decline').catch(reportFailure);
  let hint: string | null = null;
  if (status.required) hint = status.acceptedAt === null ? t('settings.legal.hint') : t('settings.legal.hintUpdated');
  else if (status.acceptedAt !== null) {
    const when = new Intl.DateTimeFormat(intlLocale(language), { dateStyle: 'medium', timeStyle: 'short' }).format(status.acceptedAt);
    hint = t('settings.legal.acceptedOn').replace('{date}', when).replace('{version}', longUtcDate(status.termsVersion, language));
  }
  const doc = status[tab];
  return (
    <div className="settings-legal pv-stack">
      {hint ? <p className="settings-legal-hint">{hint}</p> : null}
      {status.required ? (
        <SettingsRow label={t('settings.system.language')}>
          <LanguageChoices />
        </SettingsRow>
      ) : null}
      <ChoiceGrid label={t('settings.legal.tabs')}>
        {TABS.map(([id, key]) => (
          <ChoiceButton key={id} label={t(key)} active={tab === id} onClick={() => setTab(id)} />
        ))}
      </ChoiceGrid>
      {doc ? (
        // Focusable so that the keyboard alone scrolls the document before accepting it.
        <article className="settings-legal-doc pv-prose" tabIndex={0} aria-label={t(TABS.find(([id]) => id === tab)?.[1] ?? 'settings.legal.tabs')} onClick={openLinksOutside}>
          {doc.updated ? <p className="pv-meta">{t('settings.legal.asOf').replace('{date}', longUtcDate(doc.updated, language))}</p> : null}
          <div dangerouslySetInnerHTML={{ __html: doc.html }} />
        </article>
      ) : null}
      {status.required ? (
        <div className="settings-legal-actions pv-stack pv-tight">
          <Alert text={error} />
          {declining ? (
            <ConfirmRow
              label={t('settings.legal.decline')}
              question={t('settings.legal.declineQuestion')}
              action={t('settings.legal.decline')}
              onCancel={() => setDeclining(false)}
              onConfirm={() => void decline()}
            />
          ) : (
            <div className="pv-inline">
              <button type="button" className="pv-btn pv-btn--primary" data-legal-accept="" disabled={accepting} onClick={() => void accept()}>
                {t('settings.legal.accept')}
              </button>
              <button type="button" className="pv-btn pv-btn--ghost" disabled={accepting} onClick={() => setDeclining(true)}>
                {t('settings.legal.decline')}
              </button>
            </div>
          )}
        </div>
      ) : null}
    </div>
  );
}
