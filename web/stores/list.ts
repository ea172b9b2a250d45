/**
 * The list with the entry at `from` moved to `to` (counted after the removal), or null when
 * nothing changes: `to` outside the list, or `from` naming no entry.
 */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] | null {
  if (to < 0 || to >= list.length) return null;
  if (!Number.isInteger(from) || from < 0 || from >= list.length) return null;
  const next = list.slice();
  const [entry] = next.splice(from, 1);
  next.splice(to, 0, entry);
  return next;
}
