// Reads an unpacked structure file with the npm NBT implementation for the
// C++ tests and prints what a schematic reader sees:
//   node schematic_peer.js <file>
// Output: {"name", "keys": [[key, type]...], "values": {key: simplified},
// "lists": {key: element type}}; byte arrays as signed numbers, longs as text.
'use strict';
const fs = require('fs');
const nbt = require('prismarine-nbt');

const parsed = nbt.parseUncompressed(fs.readFileSync(process.argv[2]), 'big');
const out = { name: parsed.name, keys: [], values: {}, lists: {} };
for (const [key, node] of Object.entries(parsed.value)) {
  out.keys.push([key, node.type]);
  if (node.type === 'list') out.lists[key] = node.value.type;
  out.values[key] = nbt.simplify(node);
}
const date = parsed.value.Metadata.value.Date.value;
out.values.Metadata.Date = (BigInt.asIntN(64, (BigInt(date[0]) << 32n) | BigInt(date[1] >>> 0))).toString();
process.stdout.write(JSON.stringify(out));
