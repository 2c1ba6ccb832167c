// Byte helpers shared by the renderer's own modules (extension scripts carry their own).

export function concatBytes(parts: readonly Uint8Array[]): Uint8Array {
  let length = 0;
  for (const part of parts) length += part.length;
  const out = new Uint8Array(length);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

// The bytes of a native answer that carries a file's bytes (an ArrayBuffer
// beside the answer, or a Uint8Array); anything else is refused with `refusal`.
export function answeredBytes(answer: unknown, refusal: string): Uint8Array {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (answer instanceof Uint8Array) return answer;
  throw new Error(refusal);
}

// The bytes as lower-case hexadecimal.
export function hexOf(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// SHA-256 of the text's UTF-8 bytes, as lower-case hexadecimal.
export async function sha256Hex(text: string): Promise<string> {
  return hexOf(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text))));
}
