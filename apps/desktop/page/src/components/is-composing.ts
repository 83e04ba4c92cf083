import type { KeyboardEvent } from 'react';

/**
 * Enter that confirms an input-method composition (pinyin and the like) is not a command.
 * WebKit ends the composition before that keydown and marks it only with key code 229.
 */
export function isComposing(event: KeyboardEvent): boolean {
  return event.nativeEvent.isComposing || event.nativeEvent.keyCode === 229;
}
