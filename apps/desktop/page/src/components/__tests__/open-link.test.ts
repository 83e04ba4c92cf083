import { afterEach, describe, expect, test, vi } from 'vitest';
import { openLink } from '../open-link';

afterEach(() => vi.restoreAllMocks());

describe('openLink', () => {
  test('follows web addresses as a link click and leaves nothing behind', () => {
    const followed: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      followed.push(this.href);
    });
    openLink('https://example.com/a?b=1');
    openLink('HTTP://example.com/');
    for (const refused of ['javascript:alert(1)', 'file:///etc/passwd', 'velune-desk://localhost/', 'https://']) {
      openLink(refused);
    }
    expect(followed).toEqual(['https://example.com/a?b=1', 'http://example.com/']);
    expect(document.querySelector('a')).toBeNull();
  });
});
