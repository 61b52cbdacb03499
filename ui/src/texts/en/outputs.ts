// Outputs already there: the setting "Existing outputs", the plan's warning, the question at Start, the summary's
// words for kept outputs, and the notice of a run that was interrupted.
export const outputsArea = {
  existingOutputs: {
    label: 'Existing outputs',
    short: 'Existing',
    ask: 'Ask',
    askDescription: 'Start asks once when outputs are already there',
    replace: 'Replace',
    replaceDescription: 'New outputs take their place once whole and checked',
    skipComplete: 'Skip when complete',
    skipCompleteDescription: 'An output that passes its check is kept; the rest are made',
    questionTitle_one: '{{count}} output already exists',
    questionTitle_other: '{{count}} outputs already exist',
    questionBody: 'Replace them, or keep those that are complete and make only the rest?',
    more_one: 'and {{count}} more',
    more_other: 'and {{count}} more',
    answerReplace: 'Replace',
    answerSkip: 'Skip the complete ones',
  },
  interrupted: {
    message: 'The last run was interrupted: $t(interrupted.finished, {"count": {{finished}} }), $t(interrupted.unfinished, {"count": {{unfinished}} }).',
    finished_one: '{{count}} output was finished',
    finished_other: '{{count}} outputs were finished',
    unfinished_one: '{{count}} was not',
    unfinished_other: '{{count}} were not',
  },
};
