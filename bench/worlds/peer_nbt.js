// Times prismarine-nbt on one document in memory, big-endian, uncompressed:
//   node peer_nbt.js <file> <repeat>   -> {"bytes", "read_s", "write_s"} per operation
'use strict';
const fs = require('fs');
const nbt = require('prismarine-nbt');

const [file, repeatText] = process.argv.slice(2);
const repeat = Number(repeatText);
const bytes = fs.readFileSync(file);
const now = () => Number(process.hrtime.bigint()) / 1e9;
// Processor time of the whole process (engine threads included), the same
// measure the C++ driver reports beside wall time.
const cpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1e6; };

// Warm-up: let the engine compile the parser and writer first.
let doc;
for (let i = 0; i < Math.max(2, Math.min(repeat, 50)); ++i) doc = nbt.parseUncompressed(bytes, 'big');
for (let i = 0; i < Math.max(2, Math.min(repeat, 50)); ++i) nbt.writeUncompressed(doc, 'big');

let start = now();
let cpuStart = cpu();
for (let i = 0; i < repeat; ++i) nbt.parseUncompressed(bytes, 'big');
const readS = (now() - start) / repeat;
const readCpuS = (cpu() - cpuStart) / repeat;
start = now();
cpuStart = cpu();
let out;
for (let i = 0; i < repeat; ++i) out = nbt.writeUncompressed(doc, 'big');
const writeS = (now() - start) / repeat;
const writeCpuS = (cpu() - cpuStart) / repeat;
if (out.length !== bytes.length) throw new Error('peer wrote a different size');
process.stdout.write(JSON.stringify({ bytes: bytes.length, read_s: readS, read_cpu_s: readCpuS, write_s: writeS,
  write_cpu_s: writeCpuS }) + '\n');
