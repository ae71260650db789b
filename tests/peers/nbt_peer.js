// Runs the npm NBT implementation for the C++ tests, big-endian, uncompressed.
//   node nbt_peer.js generate <seed> <count> <dir>  writes dir/doc-<i>.nbt for
//                                                   i < count, prints their trees
//   node nbt_peer.js read <file>...                  prints the files' trees
// Output: a JSON array of {"name": root name, "root": canonical tree}.
// Canonical tree: {"t": tag id, "v": value}; longs as decimal text, floats and
// doubles as the hex of their big-endian bytes, lists with "e" (element tag),
// compounds as [name, node] pairs in order.
'use strict';
const fs = require('fs');
const nbt = require('prismarine-nbt');

const TAGS = { end: 0, byte: 1, short: 2, int: 3, long: 4, float: 5, double: 6, byteArray: 7, string: 8,
  list: 9, compound: 10, intArray: 11, longArray: 12 };

function longText([hi, lo]) {
  return BigInt.asIntN(64, (BigInt(hi) << 32n) | BigInt(lo >>> 0)).toString();
}
function floatHex(v, size) {
  const b = Buffer.alloc(size);
  if (size === 4) b.writeFloatBE(v); else b.writeDoubleBE(v);
  return b.toString('hex');
}

function canon(type, value) {
  const t = TAGS[type];
  switch (type) {
    case 'long': return { t, v: longText(value) };
    case 'float': return { t, v: floatHex(value, 4) };
    case 'double': return { t, v: floatHex(value, 8) };
    case 'longArray': return { t, v: value.map(longText) };
    case 'list': return { t, e: TAGS[value.type], v: value.value.map((item) => canon(value.type, item)) };
    case 'compound': return { t, v: Object.entries(value).map(([k, node]) => [k, canon(node.type, node.value)]) };
    default: return { t, v: value };
  }
}

// A small seeded generator so that a failing seed can be rerun.
function rng(seed) {
  let s = seed >>> 0 || 1;
  return () => { s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0; return s / 4294967296; };
}

function generate(seed) {
  const r = rng(seed);
  const int = (lo, hi) => lo + Math.floor(r() * (hi - lo + 1));
  const pick = (xs) => xs[int(0, xs.length - 1)];
  const syllables = ['a', 'Level', '名字', '区块', 'x', 'ü', 'data_', 'Pos', '世界', 'q'];
  let counter = 0;
  // Names are never number-like and never repeat: a JS object could keep neither.
  const name = () => pick(syllables) + pick(syllables) + '_' + (counter++).toString(36);
  const text = () => Array.from({ length: int(0, 6) }, () => pick(syllables)).join('');
  const long = () => [int(-2147483648, 2147483647), int(-2147483648, 2147483647)];
  const scalar = {
    byte: () => int(-128, 127),
    short: () => int(-32768, 32767),
    int: () => int(-2147483648, 2147483647),
    long,
    float: () => Math.fround((r() - 0.5) * 1e6),
    double: () => (r() - 0.5) * 1e12,
    string: text,
    byteArray: () => Array.from({ length: int(0, 20) }, () => int(-128, 127)),
    intArray: () => Array.from({ length: int(0, 10) }, () => int(-2147483648, 2147483647)),
    longArray: () => Array.from({ length: int(0, 5) }, long),
  };
  const kinds = Object.keys(scalar).concat(['list', 'compound']);
  function value(type, depth) {
    if (scalar[type]) return scalar[type]();
    if (type === 'compound') {
      const out = {};
      for (let i = depth === 0 ? int(4, 8) : int(0, depth > 3 ? 2 : 6); i > 0; --i) {
        const t = depth > 4 ? pick(Object.keys(scalar)) : pick(kinds);
        out[name()] = { type: t, value: value(t, depth + 1) };
      }
      return out;
    }
    // list: sometimes empty (written with element tag 0), often of lists or compounds
    const n = int(0, 4);
    if (n === 0) return { type: 'end', value: [] };
    const t = depth > 4 ? pick(Object.keys(scalar)) : pick(kinds);
    return { type: t, value: Array.from({ length: n }, () => value(t, depth + 1)) };
  }
  return { type: 'compound', name: pick(['', 'Data', '根']), value: value('compound', 0) };
}

const [mode, ...rest] = process.argv.slice(2);
const docs = [];
if (mode === 'generate') {
  const [seed, count, dir] = rest;
  for (let i = 0; i < Number(count); ++i) {
    const doc = generate(Number(seed) * 1000 + i + 1);
    fs.writeFileSync(`${dir}/doc-${i}.nbt`, nbt.writeUncompressed(doc, 'big'));
    docs.push(doc);
  }
} else if (mode === 'read') {
  for (const file of rest) docs.push(nbt.parseUncompressed(fs.readFileSync(file), 'big'));
} else {
  throw new Error('mode: generate | read');
}
process.stdout.write(JSON.stringify(docs.map((doc) => ({ name: doc.name, root: canon('compound', doc.value) }))));
