import type { NumberFormat } from "../api/types";

const locales: Record<NumberFormat, string> = { en: "en-US", eu: "de-DE" };
const formatters = new Map<string, Intl.NumberFormat>();

// Building an Intl.NumberFormat is costly, and a month view formats many amounts.
function numberFormatter(numberFormat: NumberFormat, decimals: number): Intl.NumberFormat {
  const key = `${numberFormat}/${decimals}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.NumberFormat(locales[numberFormat] ?? locales.en, {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
      useGrouping: true,
    });
    formatters.set(key, formatter);
  }
  return formatter;
}

/** The currency symbol directly followed by the grouped number: €1.234,56 or $1,234.56. */
export function formatMoney(
  value: number,
  currency: string,
  numberFormat: NumberFormat,
  decimals = 2,
): string {
  return currency + numberFormatter(numberFormat, decimals).format(value);
}
