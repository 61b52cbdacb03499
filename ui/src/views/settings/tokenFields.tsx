// The building blocks of the token editors: a token's settings group from the store, and the labelled rows of the
// pop-over (text and list).
import { useId, type ReactNode } from 'react';
import { useAppStore } from '../../state/flows/appStore';
import type { TokenSettings, TokenSettingsGroup } from '../../state/rules/types';
import { Select, type SelectOption } from '../controls/Select';

type Update<G extends TokenSettingsGroup> = (patch: Partial<TokenSettings[G]>) => void;

export function useGroup<G extends TokenSettingsGroup>(group: G): [Partial<TokenSettings[G]>, Update<G>] {
  // A loaded preset is applied as it is, so a group may be missing or hold anything.
  const value = useAppStore((state) => (state.settings.tokenSettings as Partial<TokenSettings> | undefined)?.[group]);
  const updateTokenSettings = useAppStore((state) => state.updateTokenSettings);
  const safe = (typeof value === 'object' && value !== null ? value : {}) as Partial<TokenSettings[G]>;
  return [safe, (patch) => updateTokenSettings(group, patch)];
}

/** One labelled row; `control` receives the id its label points at. */
export function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="token-field">
      <label className="token-field-label" htmlFor={id}>
        {label}
      </label>
      <div className="token-field-control">{children(id)}</div>
    </div>
  );
}

function options<V extends string>(values: readonly V[], labelOf: (value: V) => string): SelectOption<V>[] {
  return values.map((value) => ({ value, label: labelOf(value) }));
}

export function TextField({ id, value, placeholder, onChange, disabled, label, width }: {
  id?: string;
  value: unknown;
  placeholder?: string;
  onChange(text: string): void;
  disabled?: boolean;
  label?: string;
  width?: number;
}) {
  return (
    <input
      id={id}
      className="token-text"
      type="text"
      spellCheck={false}
      value={typeof value === 'string' ? value : ''}
      placeholder={placeholder}
      aria-label={label}
      disabled={disabled}
      style={width ? { width } : undefined}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

/** A labelled list of choices. */
export function SelectField<V extends string>(props: {
  label: string;
  value: V | string | null | undefined;
  values: readonly V[];
  labelOf(value: V): string;
  onChange(value: V): void;
}) {
  const { label, value, values, labelOf, onChange } = props;
  return (
    <Field label={label}>
      {(id) => <Select id={id} label={label} value={value ?? null} options={options(values, labelOf)} onChange={onChange} />}
    </Field>
  );
}
