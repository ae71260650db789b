// The block-section part of the save-format benchmark, with
// prismarine-provider-anvil 2.13 as the peer:
//   node peer_blocks.js generate <1.18.2|1.12.2> <region dir>
//       writes r.0.0.mca with all 1,024 chunks (four distinct columns of
//       terrain, ores, stairs and logs with properties, water), through the
//       peer's own chunk writer, so both sides read what the peer wrote
//   node peer_blocks.js load <version> <region dir>
//       times `load` (region, zlib, NBT, chunk object with block states) of
//       every chunk after a warm-up -> {"chunks", "blocks", "total_s", "total_cpu_s"}
'use strict';
const { Anvil } = require('prismarine-provider-anvil');
const { Vec3 } = require('vec3');

const now = () => Number(process.hrtime.bigint()) / 1e9;
const cpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1e6; };

function states(registry) {
  const legacy = registry.version.type === 'pc' && registry.version['<']('1.13');
  const byName = (name) => registry.blocksByName[name];
  const pick = (name, offset = 0) => {
    const block = byName(name);
    return legacy ? (block.id << 4) | offset : block.minStateId + offset;
  };
  const out = [pick('stone'), pick('dirt'), pick('gravel'), pick('iron_ore'), pick('coal_ore'), pick('sand'),
    pick('water'), pick('glass')];
  for (let i = 0; i < 8; ++i) out.push(pick('oak_stairs', i));
  if (legacy) {
    out.push(pick('stone', 1), pick('log', 4), pick('log', 8), pick('grass'));
  } else {
    out.push(pick('granite'), pick('oak_log', 0), pick('oak_log', 2), pick('grass_block', 1));
  }
  return out;
}

async function generate(version, dir) {
  require('fs').mkdirSync(dir, { recursive: true });
  const registry = require('prismarine-registry')(version);
  const Chunk = require('prismarine-chunk')(registry);
  const AnvilVersion = Anvil(version);
  const anvil = new AnvilVersion(dir);
  const palette = states(registry);
  const modern = !registry.version['<']('1.18');
  const minY = modern ? -64 : 0;
  const columns = [];
  for (let c = 0; c < 4; ++c) {
    const chunk = modern ? new Chunk({ minY: -64, worldHeight: 384 }) : new Chunk();
    for (let y = minY; y < minY + 128; ++y) {
      for (let z = 0; z < 16; ++z) {
        for (let x = 0; x < 16; ++x) {
          const h = (x * 7 + z * 13 + (y - minY) * 3 + c * 5 + ((x * z + y - minY) % 11)) % palette.length;
          chunk.setBlockStateId(new Vec3(x, y, z), palette[h]);
        }
      }
    }
    columns.push(chunk);
  }
  for (let z = 0; z < 32; ++z) {
    for (let x = 0; x < 32; ++x) await anvil.save(x, z, columns[(x + z) % 4]);
  }
  await anvil.close();
  trimRegion(dir + '/r.0.0.mca');
}

// The peer's chunk writer leaves bytes after the chunk's root compound, which
// a strict reader refuses; rewrite each chunk as just its document (zlib).
function trimRegion(file) {
  const fs = require('fs');
  const zlib = require('zlib');
  const nbt = require('prismarine-nbt');
  const input = fs.readFileSync(file);
  const parts = [Buffer.alloc(8192)];
  let sector = 2;
  for (let i = 0; i < 1024; ++i) {
    const location = input.readUInt32BE(4 * i);
    if (location === 0) continue;
    const at = (location >>> 8) * 4096;
    const length = input.readUInt32BE(at);
    const raw = zlib.inflateSync(input.subarray(at + 5, at + 4 + length));
    const size = nbt.protos.big.parsePacketBuffer('nbt', raw).metadata.size;
    const packed = zlib.deflateSync(raw.subarray(0, size));
    const sectors = Math.ceil((packed.length + 5) / 4096);
    const chunk = Buffer.alloc(sectors * 4096);
    chunk.writeUInt32BE(packed.length + 1, 0);
    chunk[4] = 2;
    packed.copy(chunk, 5);
    parts[0].writeUInt32BE((sector << 8) | sectors, 4 * i);
    parts[0].writeUInt32BE(input.readUInt32BE(4096 + 4 * i), 4096 + 4 * i);
    parts.push(chunk);
    sector += sectors;
  }
  fs.writeFileSync(file, Buffer.concat(parts));
}

async function loadAll(anvil, minY, maxY) {
  let chunks = 0;
  let blocks = 0;
  for (let z = 0; z < 32; ++z) {
    for (let x = 0; x < 32; ++x) {
      const chunk = await anvil.load(x, z);
      if (!chunk) continue;
      ++chunks;
      // One lookup per chunk keeps the work from being optimised away.
      blocks += chunk.getBlockStateId(new Vec3(x & 15, minY, z & 15)) > 0 ? 1 : 0;
    }
  }
  return { chunks, blocks };
}

async function load(version, dir) {
  const AnvilVersion = Anvil(version);
  const anvil = new AnvilVersion(dir);
  const modern = version === '1.18.2';
  await loadAll(anvil, modern ? -64 : 0);  // warm-up (also opens the region file)
  const start = now();
  const cpuStart = cpu();
  const { chunks, blocks } = await loadAll(anvil, modern ? -64 : 0);
  const total = now() - start;
  const totalCpu = cpu() - cpuStart;
  await anvil.close();
  process.stdout.write(JSON.stringify({ chunks, blocks, total_s: total, total_cpu_s: totalCpu }) + '\n');
}

// The map preview's work: `load` of the 17 x 17 chunks under a span-256
// square with its corner at (8, 8), then for every second column the highest
// block that is not air. Timed five times after a warm-up.
async function preview(version, dir) {
  const AnvilVersion = Anvil(version);
  const anvil = new AnvilVersion(dir);
  const registry = require('prismarine-registry')(version);
  const air = new Set(['air', 'cave_air', 'void_air'].map((n) => registry.blocksByName[n].defaultState));
  const once = async () => {
    let drawn = 0;
    for (let cz = 0; cz <= 16; ++cz) {
      for (let cx = 0; cx <= 16; ++cx) {
        const chunk = await anvil.load(cx, cz);
        if (!chunk) continue;
        for (let z = 0; z < 16; ++z) {
          for (let x = 0; x < 16; ++x) {
            const bx = cx * 16 + x - 8;
            const bz = cz * 16 + z - 8;
            if (bx < 0 || bz < 0 || bx >= 256 || bz >= 256 || bx % 2 || bz % 2) continue;
            for (let y = 319; y >= -64; --y) {
              if (!air.has(chunk.getBlockStateId(new Vec3(x, y, z)))) { ++drawn; break; }
            }
          }
        }
      }
    }
    return drawn;
  };
  await once();
  const start = now();
  let drawn = 0;
  for (let i = 0; i < 5; ++i) drawn = await once();
  process.stdout.write(JSON.stringify({ drawn, s: (now() - start) / 5 }) + '\n');
  await anvil.close();
}

const [mode, version, dir] = process.argv.slice(2);
const modes = { generate, load, preview };
modes[mode](version, dir).catch((e) => { console.error(e); process.exit(1); });
