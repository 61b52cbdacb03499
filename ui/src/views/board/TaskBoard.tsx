// The task board: the scrolling column of task cards. (being built)
export function TaskBoard() {
  return null;
}
