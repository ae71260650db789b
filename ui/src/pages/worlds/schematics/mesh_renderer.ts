// Draws the core's finished triangles with plain WebGL 1: one buffer, one
// draw call; shading is already in the vertex colours.
import type { MeshLayout } from "./mesh_layout";
import type { Mat4 } from "./orbit_camera";

const VERTEX = `
attribute vec3 position;
attribute vec4 color;
attribute vec2 uv;
uniform mat4 matrix;
varying vec4 vColor;
varying vec2 vUv;
void main() {
  vColor = color;
  vUv = uv;
  gl_Position = matrix * vec4(position, 1.0);
}`;

const FRAGMENT = `
precision mediump float;
uniform sampler2D atlas;
uniform bool textured;
varying vec4 vColor;
varying vec2 vUv;
void main() {
  vec4 texel = textured ? texture2D(atlas, vUv) : vec4(1.0);
  vec4 result = texel * vColor;
  if (result.a < 0.5) discard;
  gl_FragColor = result;
}`;

export const BACKGROUND: [number, number, number] = [0x1b, 0x1f, 0x27];

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader {
  const shader = gl.createShader(type)!;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader) ?? "着色器编译失败");
  return shader;
}

export class MeshRenderer {
  private readonly program: WebGLProgram;
  private readonly buffer: WebGLBuffer;
  private readonly texture: WebGLTexture | null;
  private readonly vertexCount: number;

  constructor(
    private readonly gl: WebGLRenderingContext,
    layout: MeshLayout,
    bytes: Uint8Array,
    atlas: TexImageSource | null,
  ) {
    this.vertexCount = bytes.length / layout.stride;
    const program = gl.createProgram()!;
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, FRAGMENT));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) ?? "着色器链接失败");
    this.program = program;
    gl.useProgram(program);

    this.buffer = gl.createBuffer()!;
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    gl.bufferData(gl.ARRAY_BUFFER, bytes, gl.STATIC_DRAW);
    const position = gl.getAttribLocation(program, "position");
    gl.enableVertexAttribArray(position);
    gl.vertexAttribPointer(position, 3, gl.FLOAT, false, layout.stride, 0);
    const color = gl.getAttribLocation(program, "color");
    gl.enableVertexAttribArray(color);
    gl.vertexAttribPointer(color, 4, gl.UNSIGNED_BYTE, true, layout.stride, layout.colorOffset);
    const uv = gl.getAttribLocation(program, "uv");
    if (layout.uvOffset !== null && uv >= 0) {
      gl.enableVertexAttribArray(uv);
      gl.vertexAttribPointer(uv, 2, gl.FLOAT, false, layout.stride, layout.uvOffset);
    } else if (uv >= 0) {
      gl.disableVertexAttribArray(uv);
      gl.vertexAttrib2f(uv, 0, 0);
    }

    this.texture = null;
    if (atlas && layout.uvOffset !== null) {
      const texture = gl.createTexture()!;
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, atlas);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      this.texture = texture;
    }
    gl.uniform1i(gl.getUniformLocation(program, "atlas"), 0);
    gl.uniform1i(gl.getUniformLocation(program, "textured"), this.texture ? 1 : 0);
    gl.enable(gl.DEPTH_TEST);
    gl.disable(gl.CULL_FACE);
  }

  draw(matrix: Mat4): void {
    const gl = this.gl;
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.clearColor(BACKGROUND[0] / 255, BACKGROUND[1] / 255, BACKGROUND[2] / 255, 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.useProgram(this.program);
    gl.uniformMatrix4fv(gl.getUniformLocation(this.program, "matrix"), false, matrix);
    if (this.texture) {
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, this.texture);
    }
    gl.drawArrays(gl.TRIANGLES, 0, this.vertexCount);
  }

  /** Frees the buffer and texture, then the context itself. */
  dispose(): void {
    const gl = this.gl;
    gl.deleteBuffer(this.buffer);
    if (this.texture) gl.deleteTexture(this.texture);
    gl.deleteProgram(this.program);
    gl.getExtension("WEBGL_lose_context")?.loseContext();
  }
}
