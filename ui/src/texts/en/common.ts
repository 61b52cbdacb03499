export const commonArea = {
  common: {
    browse: '+ Browse',
    cancel: 'Cancel',
    close: 'Close',
    confirm: 'Confirm',
    delete: 'Delete',
    remove: 'Remove',
    save: 'Save',
  },
};
