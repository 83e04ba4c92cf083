/** The core rejects with its error text itself; anything else thrown on the page is shown by its message. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
