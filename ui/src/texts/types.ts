// The Russian tables are typed from the English ones, so a key added in one language and forgotten in the
// other fails the type check. Plural keys are the exception: English needs "_one" and "_other", Russian also
// "_few" and "_many", which this type demands wherever English has an "_other" form.

type PluralExtras<T> = {
  [K in keyof T as K extends `${infer Stem}_other` ? `${Stem}_few` | `${Stem}_many` : never]: string;
};

export type RussianTexts<T> = {
  [K in keyof T]: T[K] extends string ? string : RussianTexts<T[K]>;
} & PluralExtras<T>;
