// The report texts by language, in the shape the run control and the report builder read them.
import type { ReportTexts } from '../state/rules/delivery/reportTexts';
import { reportArea as reportEn } from './en/report';
import { reportArea as reportRu } from './ru/report';

export type { ReportTexts };

export const runTexts: Record<'en' | 'ru', { report: ReportTexts }> = {
  en: { report: reportEn.report },
  ru: { report: reportRu.report },
};
