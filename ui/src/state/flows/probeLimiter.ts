// Runs jobs at most N at a time, starting them in the order they were handed in; N is asked for again each time a
// job starts, so a change of the setting applies to what is still waiting.

export interface Limiter {
  /** Runs `job` once fewer than the limit are running and every job handed in before it has started. */
  run<T>(job: () => Promise<T>): Promise<T>;
  /** Jobs running now. */
  readonly active: number;
  /** Jobs waiting for their turn. */
  readonly waiting: number;
}

export function createLimiter(limit: () => number): Limiter {
  const queue: (() => void)[] = [];
  let head = 0;
  let active = 0;

  const pump = () => {
    while (head < queue.length && active < Math.max(1, limit())) {
      const start = queue[head]!;
      head += 1;
      active += 1;
      start();
    }
    // The started part of the queue is let go now and then, so a long intake does not keep every closure.
    if (head > 1024 && head * 2 > queue.length) {
      queue.splice(0, head);
      head = 0;
    }
  };

  return {
    run<T>(job: () => Promise<T>): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        queue.push(() => {
          Promise.resolve()
            .then(job)
            .then(resolve, reject)
            .finally(() => {
              active -= 1;
              pump();
            });
        });
        pump();
      });
    },
    get active() {
      return active;
    },
    get waiting() {
      return queue.length - head;
    },
  };
}
