// A chosen picture made into what the core stores: a JPEG of at most
// 1600×1200 pixels and 256 KB. The picture is drawn within that frame and
// encoded with the quality lowered step by step until it fits.

export const MAX_WIDTH = 1600;
export const MAX_HEIGHT = 1200;
export const MAX_BYTES = 262144;
export const QUALITIES = [0.92, 0.85, 0.78, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2];

/** The drawn size: scaled down (never up) to fit the frame, keeping the shape. */
export function fitSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_WIDTH / width, MAX_HEIGHT / height);
  return { width: Math.max(1, Math.floor(width * scale)), height: Math.max(1, Math.floor(height * scale)) };
}

/** The first encoding, best quality first, that fits `limit` bytes; null when none does. */
export async function encodeWithin(
  encode: (quality: number) => Promise<Blob>,
  limit = MAX_BYTES,
): Promise<{ blob: Blob; quality: number } | null> {
  for (const quality of QUALITIES) {
    const blob = await encode(quality);
    if (blob.size <= limit) return { blob, quality };
  }
  return null;
}

function dataUrlOf(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

export const UNREADABLE_PICTURE = "无法读取这张图片，请选择 JPEG、PNG 或 WebP 图片。";
export const PICTURE_TOO_LARGE = "背景图片过大，请选择较小图片。";

/** The picture as a JPEG data URL within the limits, or the reason it cannot be. */
export async function pictureAsJpeg(file: Blob): Promise<{ url: string } | { error: string }> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    return { error: UNREADABLE_PICTURE };
  }
  const size = fitSize(bitmap.width, bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) return { error: UNREADABLE_PICTURE };
  // JPEG has no transparency: a transparent picture is laid on white.
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(bitmap, 0, 0, size.width, size.height);
  bitmap.close();
  const encode = (quality: number) =>
    new Promise<Blob>((resolve, reject) =>
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("encode"))), "image/jpeg", quality),
    );
  const fitted = await encodeWithin(encode).catch(() => null);
  if (!fitted) return { error: PICTURE_TOO_LARGE };
  return { url: await dataUrlOf(fitted.blob) };
}
