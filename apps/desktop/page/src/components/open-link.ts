/**
 * Follows a web address the way a click on a link of the page does (the 下载更新 link, for
 * one): the window sends it to the system browser and never shows it itself. Anything but
 * http(s) is not followed.
 */
export function openLink(url: string): void {
  if (!/^https?:\/\/\w/i.test(url)) return;
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.rel = 'noopener noreferrer';
  anchor.style.display = 'none';
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
}
