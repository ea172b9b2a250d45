import { invoke } from "../bridge";

/** The native connectivity probe; any failure counts as offline. Never rejects. */
export async function checkConnectivity(): Promise<boolean> {
  try {
    return (await invoke<boolean>("check_connectivity")) === true;
  } catch {
    return false;
  }
}
