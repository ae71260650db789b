// Times prismarine-provider-anvil reading every chunk of one region file
// (read, zlib, NBT), after a warm-up pass:
//   node peer_anvil.js <region dir>   -> {"chunks", "total_s", "total_cpu_s"}
'use strict';
const { Anvil } = require('prismarine-provider-anvil');

const now = () => Number(process.hrtime.bigint()) / 1e9;
const cpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1e6; };

async function readAll(anvil) {
  let found = 0;
  for (let z = 0; z < 32; ++z) {
    for (let x = 0; x < 32; ++x) {
      if (await anvil.loadRaw(x, z)) ++found;
    }
  }
  return found;
}

(async () => {
  const AnvilForVersion = Anvil('1.18.2');
  const anvil = new AnvilForVersion(process.argv[2]);
  await readAll(anvil);  // warm-up (also opens the region file)
  const start = now();
  const cpuStart = cpu();
  const chunks = await readAll(anvil);
  const total = now() - start;
  const totalCpu = cpu() - cpuStart;
  await anvil.close();
  process.stdout.write(JSON.stringify({ chunks, total_s: total, total_cpu_s: totalCpu }) + '\n');
})().catch((e) => { console.error(e); process.exit(1); });
