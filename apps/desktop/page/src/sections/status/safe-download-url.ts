/**
 * The address comes from the download server; only a web address may become a link, so a
 * `javascript:`, `file:` or `data:` value cannot run or open anything inside the window.
 */
export function safeDownloadUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const { protocol } = new URL(url);
    return protocol === 'https:' || protocol === 'http:' ? url : null;
  } catch {
    return null;
  }
}
