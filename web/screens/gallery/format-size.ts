const MB = 1_048_576;

/** Above one megabyte in MB with one decimal, else in whole KB (so 1,048,576 bytes reads 1024 KB). */
export function formatFileSize(size: number): string {
  return size > MB ? `${(size / MB).toFixed(1)} MB` : `${Math.round(size / 1024)} KB`;
}
