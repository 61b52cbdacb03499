// The "Simultaneous operations" setting: how many operations a run has going at once.
export const throughputArea = {
  simultaneous: {
    label: 'Simultaneous operations',
    short: 'At once',
    auto: 'Auto',
    autoDescription: 'One per core, at most 4 (here: {{count}})',
    one: 'One after another',
  },
};
