import { useState, type KeyboardEvent } from 'react';
import { isComposing } from '../../components/is-composing';

interface TerminalSearchProps {
  /** Moves to the next (or previous) match; false when there is none. */
  find: (term: string, backwards: boolean) => Promise<boolean>;
  onClose: () => void;
}

/** The search box over the terminal's scroll-back: Enter finds the next match, Shift+Enter the previous. */
export function TerminalSearch({ find, onClose }: TerminalSearchProps) {
  const [term, setTerm] = useState('');
  const [missing, setMissing] = useState(false);

  const go = async (backwards: boolean) => {
    if (!term) return;
    setMissing(!(await find(term, backwards)));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else if (event.key === 'Enter' && !isComposing(event)) {
      event.preventDefault();
      void go(event.shiftKey);
    }
  };

  return (
    <div className="terminal-search" role="search">
      <input
        type="search"
        autoFocus
        placeholder="搜索终端输出"
        aria-label="搜索终端输出"
        value={term}
        onChange={(event) => {
          setTerm(event.target.value);
          setMissing(false);
        }}
        onKeyDown={onKeyDown}
      />
      <span role="status" className="status-bad">
        {missing ? '无匹配' : ''}
      </span>
      <button type="button" className="btn" onClick={() => void go(true)}>
        上一个
      </button>
      <button type="button" className="btn" onClick={() => void go(false)}>
        下一个
      </button>
      <button type="button" className="btn" onClick={onClose}>
        关闭搜索
      </button>
    </div>
  );
}
