/** A run of text with the look the escape codes before it chose. */
export interface AnsiSegment {
  text: string;
  /** One of the 16 terminal colours (8-15 bright), or none for the default. */
  fg?: number;
  bg?: number;
  bold?: boolean;
  dim?: boolean;
  italic?: boolean;
  underline?: boolean;
}

type Style = Omit<AnsiSegment, 'text'>;

// ESC [ parameters intermediates final; ESC ] text (BEL | ESC \); a character set choice (ESC ( B);
// any other ESC with the character after it.
// eslint-disable-next-line no-control-regex -- escape codes are what it looks for
const ESCAPE = /\x1b\[([0-?]*)[ -/]*([@-~])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[()*+\-./][ -~]|\x1b[ -~]?/g;

function applySgr(style: Style, parameters: string): Style {
  const codes = parameters === '' ? [0] : parameters.split(/[;:]/).map((code) => (code === '' ? 0 : Number(code)));
  let next: Style = { ...style };
  for (let i = 0; i < codes.length; i++) {
    const code = codes[i];
    if (code === 0) next = {};
    else if (code === 1) next.bold = true;
    else if (code === 2) next.dim = true;
    else if (code === 3) next.italic = true;
    else if (code === 4) next.underline = true;
    else if (code === 22) next.bold = next.dim = undefined;
    else if (code === 23) next.italic = undefined;
    else if (code === 24) next.underline = undefined;
    else if (code >= 30 && code <= 37) next.fg = code - 30;
    else if (code >= 90 && code <= 97) next.fg = code - 90 + 8;
    else if (code === 39) next.fg = undefined;
    else if (code >= 40 && code <= 47) next.bg = code - 40;
    else if (code >= 100 && code <= 107) next.bg = code - 100 + 8;
    else if (code === 49) next.bg = undefined;
    else if (code === 38 || code === 48) {
      // 256 colours (5;n) keep their first 16; true colours (2;r;g;b) show as the default.
      const key = code === 38 ? 'fg' : 'bg';
      if (codes[i + 1] === 5) {
        const index = codes[i + 2];
        next[key] = index !== undefined && index < 16 ? index : undefined;
        i += 2;
      } else if (codes[i + 1] === 2) {
        next[key] = undefined;
        i += 4;
      }
    }
  }
  for (const key of Object.keys(next) as Array<keyof Style>) if (next[key] === undefined) delete next[key];
  return next;
}

function sameStyle(a: Style, b: Style): boolean {
  return a.fg === b.fg && a.bg === b.bg && a.bold === b.bold && a.dim === b.dim && a.italic === b.italic && a.underline === b.underline;
}

/**
 * Output of a program written for a terminal, as runs of styled text: colour and weight codes
 * become styles, every other escape sequence is dropped, and a carriage return that is not part
 * of a line break starts its line again, as a progress line would on a terminal.
 */
export function parseAnsi(input: string): AnsiSegment[] {
  const done: AnsiSegment[] = [];
  let line: AnsiSegment[] = [];
  let style: Style = {};

  const add = (text: string) => {
    const last = line[line.length - 1];
    if (last && sameStyle(last, style)) last.text += text;
    else line.push({ ...style, text });
  };
  // A carriage return takes effect when text follows it on the same line.
  let returned = false;
  const addText = (text: string) => {
    const parts = text.replace(/\r\n/g, '\n').split('\n');
    parts.forEach((part, index) => {
      if (index > 0) {
        add('\n');
        for (const segment of line) done.push(segment);
        line = [];
        returned = false;
      }
      part.split('\r').forEach((piece, at) => {
        if (at > 0) returned = true;
        if (!piece) return;
        if (returned) line = [];
        returned = false;
        add(piece);
      });
    });
  };

  let at = 0;
  for (const match of input.matchAll(ESCAPE)) {
    if (match.index > at) addText(input.slice(at, match.index));
    if (match[2] === 'm') style = applySgr(style, match[1]);
    at = match.index + match[0].length;
  }
  if (at < input.length) addText(input.slice(at));
  for (const segment of line) done.push(segment);
  return mergeRuns(done);
}

function mergeRuns(segments: AnsiSegment[]): AnsiSegment[] {
  const merged: AnsiSegment[] = [];
  for (const segment of segments) {
    const last = merged[merged.length - 1];
    if (last && sameStyle(last, segment)) last.text += segment.text;
    else merged.push({ ...segment });
  }
  return merged;
}
