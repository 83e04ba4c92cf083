// The IPC bridge that the window shell injects into the top frame of the page as
// `window.__VELUNE_DESK__`. This file is the contract between the page and the shell.
//
// Commands:  invoke(cmd, args) resolves with the command's JSON value, or rejects with the
//            core's error text: a plain string, never an Error object.
// Events:    callback(fn) registers a page-side callback and returns its handle.
//            invoke('event.listen', { event, handler, acknowledges }) resolves with a listener
//              id; every event goes to the one window. With `acknowledges: true` the listener
//              promises to report, through invoke('event.ack', { listener, bytes }), how many of
//              the delivered `size` units it has processed; the shell stops the emitting side
//              while too much is unacknowledged. Without it, delivery itself acknowledges.
//            invoke('event.unlisten', { event, listener }) removes the listener and releases
//              whatever it had not acknowledged; removeCallback(handle) drops the callback.
//            The shell delivers events to the callbacks in batches of
//            { event, listener, handler, payload, size } records, in emission order.
// Links:     invoke('link.open', { url }) opens a web, mail or telephone link with the system.

export interface EventEnvelope<T = unknown> {
  event: string;
  /** Listener id returned by listen. */
  listener: number;
  /** Callback handle passed to listen. */
  handler: number;
  payload: T;
  /** Units charged to the listener for flow control (UTF-8 bytes of terminal data). */
  size: number;
}

export interface VeluneDeskBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  callback(fn: (envelope: EventEnvelope) => void): number;
  removeCallback(handle: number): void;
}

declare global {
  interface Window {
    __VELUNE_DESK__?: VeluneDeskBridge;
  }
}

let override: VeluneDeskBridge | undefined;

/** Tests install a fake bridge that answers like the core. */
export function setBridge(bridge: VeluneDeskBridge | undefined): void {
  override = bridge;
}

export function bridge(): VeluneDeskBridge {
  const found = override ?? window.__VELUNE_DESK__;
  if (!found) throw new Error('Velune Desk bridge is not available');
  return found;
}

export type Unlisten = () => Promise<void>;

export interface ListenOptions {
  /** The handler acknowledges processed units itself through the `ack` it receives. */
  acknowledges?: boolean;
}

export type Acknowledge = (size: number) => void;

/** Subscribes to an event; resolves to a function that unsubscribes. */
export async function listen<T>(
  event: string,
  handler: (payload: T, envelope: EventEnvelope<T>, ack: Acknowledge) => void,
  options: ListenOptions = {},
): Promise<Unlisten> {
  const b = bridge();
  // The envelope names its listener, so events delivered before listen resolves are
  // acknowledged too.
  const ackFor =
    (listener: number): Acknowledge =>
    (size) => {
      if (size > 0) {
        void b.invoke('event.ack', { listener, bytes: size }).catch(() => undefined);
      }
    };
  const handle = b.callback((envelope) =>
    handler(envelope.payload as T, envelope as EventEnvelope<T>, ackFor(envelope.listener)),
  );
  const listener = (await b.invoke('event.listen', {
    event,
    handler: handle,
    acknowledges: options.acknowledges === true,
  })) as number;
  return async () => {
    b.removeCallback(handle);
    await b.invoke('event.unlisten', { event, listener });
  };
}
