// One measuring round, as page script: the same text runs in velune-desk and in bench-window,
// around whatever `invoke` the page was given.
export const ROUND = {
  warmup: 300,
  sequential: 2000,
  inFlight: 50,
  total: 5000,
};

// Defines `async function ipcRound(invoke, o)`, resolving to { mean, p99, rate, resolution }.
export const ROUND_SOURCE = `
async function ipcRound(invoke, o) {
  for (let i = 0; i < o.warmup; i++) await invoke();
  const times = new Float64Array(o.sequential);
  const start = performance.now();
  for (let i = 0; i < o.sequential; i++) {
    const t = performance.now();
    await invoke();
    times[i] = performance.now() - t;
  }
  // The mean from the whole span: per-call times carry the clock's granularity.
  const mean = (performance.now() - start) / o.sequential;
  const sorted = Array.from(times).sort((a, b) => a - b);
  const p99 = sorted[Math.ceil(sorted.length * 0.99) - 1];
  let resolution = Infinity;
  for (let i = 1; i < sorted.length; i++) {
    const step = sorted[i] - sorted[i - 1];
    if (step > 1e-6 && step < resolution) resolution = step;
  }
  let started = 0;
  const lane = async () => {
    while (started < o.total) {
      started++;
      await invoke();
    }
  };
  const t0 = performance.now();
  await Promise.all(Array.from({ length: o.inFlight }, lane));
  const rate = o.total / ((performance.now() - t0) / 1000);
  return { mean, p99, rate, resolution };
}`;
