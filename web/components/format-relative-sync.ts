/** The words for the time of the last catalogue sync. */
export function formatRelativeSync(time: string | null | undefined, now: number = Date.now()): string {
  if (!time) return "Nunca atualizado";
  const at = Date.parse(time);
  if (Number.isNaN(at) || at > now) return "Nunca atualizado";
  const s = Math.floor((now - at) / 1000);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  const d = Math.floor(h / 24);
  if (s < 60) return "há poucos segundos";
  if (m === 1) return "há 1 minuto";
  if (m < 60) return `há ${m} minutos`;
  if (h === 1) return "há 1 hora";
  if (h < 24) return `há ${h} horas`;
  if (d === 1) return "há 1 dia";
  return `há ${d} dias`;
}
