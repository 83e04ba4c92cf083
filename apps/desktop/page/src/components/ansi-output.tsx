import { useMemo } from 'react';
import { parseAnsi, type AnsiSegment } from './ansi-text';

function classes(segment: AnsiSegment): string | undefined {
  const names: string[] = [];
  if (segment.fg !== undefined) names.push(`ansi-fg-${segment.fg}`);
  if (segment.bg !== undefined) names.push(`ansi-bg-${segment.bg}`);
  if (segment.bold) names.push('ansi-bold');
  if (segment.dim) names.push('ansi-dim');
  if (segment.italic) names.push('ansi-italic');
  if (segment.underline) names.push('ansi-underline');
  return names.length > 0 ? names.join(' ') : undefined;
}

/** Terminal output as text elements: colours shown, other escape codes dropped, never HTML. */
export function AnsiOutput({ text }: { text: string }) {
  const segments = useMemo(() => parseAnsi(text), [text]);
  return segments.map((segment, index) => {
    const className = classes(segment);
    return className ? (
      <span key={index} className={className}>
        {segment.text}
      </span>
    ) : (
      segment.text
    );
  });
}
