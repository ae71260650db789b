// The preview's vertex bytes as the core sends them: base64 decoded in pieces
// into one buffer, and the attribute offsets of each vertex format.
import type { MeshFormat } from "../../../api/schematics";

export interface MeshLayout {
  stride: number;
  colorOffset: number;
  /** Where the atlas coordinates start, or null for coloured cubes. */
  uvOffset: number | null;
}

const LAYOUTS: Record<MeshFormat, MeshLayout> = {
  "xyz-rgba16": { stride: 16, colorOffset: 12, uvOffset: null },
  "xyz-uv-rgba24": { stride: 24, colorOffset: 20, uvOffset: 12 },
};

export function meshLayout(format: string): MeshLayout {
  const layout = LAYOUTS[format as MeshFormat];
  if (!layout) throw new Error(`未知的模型格式：${format}`);
  return layout;
}

// A multiple of 4 characters, so each piece decodes on its own.
const CHUNK_CHARS = 1 << 20;

/** Decodes base64 without building one string of the whole binary. */
export function decodeBase64(text: string, chunkChars = CHUNK_CHARS): Uint8Array {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  if (text.length % 4 !== 0) throw new Error("模型数据已损坏。");
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let at = 0;
  for (let start = 0; start < text.length; start += chunkChars) {
    const piece = atob(text.slice(start, start + chunkChars));
    for (let i = 0; i < piece.length; i += 1) out[at + i] = piece.charCodeAt(i);
    at += piece.length;
  }
  return out;
}

/** The vertex bytes, refused when their length does not match the count. */
export function meshBytes(format: string, vertexCount: number, base64: string): { layout: MeshLayout; bytes: Uint8Array } {
  const layout = meshLayout(format);
  const bytes = decodeBase64(base64);
  if (bytes.length !== vertexCount * layout.stride) throw new Error("模型数据长度与顶点数不符。");
  return { layout, bytes };
}
