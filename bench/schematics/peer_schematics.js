// The peer side of the schematic benchmark:
//   node peer_schematics.js names
//       the 1.20.1 block names other than air and structure voids, one a line
//   node peer_schematics.js read <file> <schem|schematic|litematic>
//       median of 5 reads of the gzip bytes after a warm-up -> {"s", "blocks"}:
//       Schematic.read(buffer) for Sponge and MCEdit files; for Litematica
//       prismarine-nbt parse plus a loop unpacking every region's BlockStates
'use strict';
const fs = require('fs');
const nbt = require('prismarine-nbt');
const { Schematic } = require('prismarine-schematic');

const now = () => Number(process.hrtime.bigint()) / 1e9;

function names() {
  const registry = require('minecraft-data')('1.20.1');
  const skip = new Set(['air', 'cave_air', 'void_air', 'structure_void']);
  for (const block of registry.blocksArray) if (!skip.has(block.name)) console.log(block.name);
}

// Tightly packed entries, least significant bit first, as the reader unpacks them.
function unpackRegions(parsed) {
  let count = 0;
  const regions = parsed.value.Regions.value;
  for (const name of Object.keys(regions)) {
    const region = regions[name].value;
    const size = region.Size.value;
    const n = Math.abs(size.x.value * size.y.value * size.z.value);
    const palette = region.BlockStatePalette.value.value.length;
    const bits = BigInt(Math.max(2, Math.ceil(Math.log2(palette))));
    const longs = region.BlockStates.value.map(([high, low]) => (BigInt(high >>> 0) << 32n) | BigInt(low >>> 0));
    const mask = (1n << bits) - 1n;
    const out = new Uint16Array(n);
    for (let i = 0; i < n; ++i) {
      const bit = BigInt(i) * bits;
      const word = Number(bit >> 6n);
      const shift = bit & 63n;
      let entry = longs[word] >> shift;
      if (shift + bits > 64n) entry |= longs[word + 1] << (64n - shift);
      out[i] = Number(entry & mask);
      if (out[i] !== 0) ++count;
    }
  }
  return count;
}

async function readOnce(buffer, kind) {
  if (kind === 'litematic') {
    const { parsed } = await nbt.parse(buffer);
    return unpackRegions(parsed);
  }
  const schematic = await Schematic.read(buffer);
  return schematic.blocks.length;
}

async function read(file, kind) {
  const buffer = fs.readFileSync(file);
  const blocks = await readOnce(buffer, kind);
  const runs = [];
  for (let i = 0; i < 5; ++i) {
    const start = now();
    await readOnce(buffer, kind);
    runs.push(now() - start);
  }
  runs.sort((a, b) => a - b);
  console.log(JSON.stringify({ s: runs[2], blocks }));
}

const [command, ...args] = process.argv.slice(2);
if (command === 'names') names();
else if (command === 'read') read(args[0], args[1]);
else { console.error('usage: peer_schematics.js names | read <file> <kind>'); process.exit(2); }
