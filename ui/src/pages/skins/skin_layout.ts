// Where each part of a skin texture lands when the figure is drawn flat,
// seen from the front and from the back. Units are texture pixels; the
// figure is 16 wide and 32 tall.
//
// Every body part is a box unwrapped onto the texture: for a box at (x, y)
// of width w, height h and depth d, its front face is at (x + d, y + d) and
// its back face at (x + 2d + w, y + d). Textures 32 pixels tall are the old
// form: no second layer except the hat, and the left limbs are the right
// ones mirrored.

export interface Blit {
  sx: number;
  sy: number;
  w: number;
  h: number;
  dx: number;
  dy: number;
  /** Mirror horizontally (the old form's left limbs). */
  flip: boolean;
}

export interface FigureLayout {
  width: number;
  height: number;
  front: Blit[];
  back: Blit[];
}

interface Part {
  x: number;
  y: number;
  w: number;
  h: number;
  d: number;
}

const front = (p: Part) => ({ sx: p.x + p.d, sy: p.y + p.d });
const back = (p: Part) => ({ sx: p.x + 2 * p.d + p.w, sy: p.y + p.d });

function blit(part: Part, face: "front" | "back", dx: number, dy: number, flip = false): Blit {
  const source = face === "front" ? front(part) : back(part);
  return { ...source, w: part.w, h: part.h, dx, dy, flip };
}

export function figureLayout(textureHeight: number, model: string): FigureLayout {
  const modern = textureHeight === 64;
  const arm = model === "slim" ? 3 : 4;

  const head: Part = { x: 0, y: 0, w: 8, h: 8, d: 8 };
  const hat: Part = { x: 32, y: 0, w: 8, h: 8, d: 8 };
  const body: Part = { x: 16, y: 16, w: 8, h: 12, d: 4 };
  const jacket: Part = { x: 16, y: 32, w: 8, h: 12, d: 4 };
  const rightArm: Part = { x: 40, y: 16, w: arm, h: 12, d: 4 };
  const rightSleeve: Part = { x: 40, y: 32, w: arm, h: 12, d: 4 };
  const leftArm: Part = { x: 32, y: 48, w: arm, h: 12, d: 4 };
  const leftSleeve: Part = { x: 48, y: 48, w: arm, h: 12, d: 4 };
  const rightLeg: Part = { x: 0, y: 16, w: 4, h: 12, d: 4 };
  const rightTrousers: Part = { x: 0, y: 32, w: 4, h: 12, d: 4 };
  const leftLeg: Part = { x: 16, y: 48, w: 4, h: 12, d: 4 };
  const leftTrousers: Part = { x: 0, y: 48, w: 4, h: 12, d: 4 };

  // Seen from the front the player's right side is on the viewer's left.
  const viewerLeftArmX = 4 - arm;
  const frontBlits: Blit[] = [
    blit(head, "front", 4, 0),
    blit(body, "front", 4, 8),
    blit(rightArm, "front", viewerLeftArmX, 8),
    modern ? blit(leftArm, "front", 12, 8) : blit(rightArm, "front", 12, 8, true),
    blit(rightLeg, "front", 4, 20),
    modern ? blit(leftLeg, "front", 8, 20) : blit(rightLeg, "front", 8, 20, true),
    blit(hat, "front", 4, 0),
  ];
  const backBlits: Blit[] = [
    blit(head, "back", 4, 0),
    blit(body, "back", 4, 8),
    modern ? blit(leftArm, "back", viewerLeftArmX, 8) : blit(rightArm, "back", viewerLeftArmX, 8, true),
    blit(rightArm, "back", 12, 8),
    modern ? blit(leftLeg, "back", 4, 20) : blit(rightLeg, "back", 4, 20, true),
    blit(rightLeg, "back", 8, 20),
    blit(hat, "back", 4, 0),
  ];
  if (modern) {
    frontBlits.push(
      blit(jacket, "front", 4, 8),
      blit(rightSleeve, "front", viewerLeftArmX, 8),
      blit(leftSleeve, "front", 12, 8),
      blit(rightTrousers, "front", 4, 20),
      blit(leftTrousers, "front", 8, 20),
    );
    backBlits.push(
      blit(jacket, "back", 4, 8),
      blit(leftSleeve, "back", viewerLeftArmX, 8),
      blit(rightSleeve, "back", 12, 8),
      blit(leftTrousers, "back", 4, 20),
      blit(rightTrousers, "back", 8, 20),
    );
  }
  return { width: 16, height: 32, front: frontBlits, back: backBlits };
}
