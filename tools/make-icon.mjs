#!/usr/bin/env node
// Draws the program's icon: an emerald rounded square with a white feed
// symbol and a gold frame. Writes the 32 × 32 RGBA window icon as C++ source;
// with --ico also the Windows icon file (16 to 256 pixels), which is kept in
// src/main/windows/quorvel.ico; with --hicolor the desktop's icon theme tree
// (PNGs at the usual sizes and a scalable SVG of the same shapes, named NAME).
//   node tools/make-icon.mjs OUT.cpp|- [--ico OUT.ico] [--png OUT.png] [--hicolor DIR NAME]
import { mkdirSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

function mix(a, b, t) {
  return a.map((v, k) => v + (b[k] - v) * t);
}

// The artwork in unit coordinates (0..1), shared by the raster and the SVG.
const ART = {
  radius: 0.2, // corner radius of the square
  frame: 0.06, // width of the gold frame
  gold: [251, 191, 36],
  white: [255, 255, 255],
  // Emerald gradient along the diagonal, from the top left to the bottom right.
  light: [110, 231, 183],
  dark: [5, 150, 105],
  // Feed symbol anchored at the lower left: a dot and two quarter rings.
  origin: [0.27, 0.73],
  dot: 0.085,
  rings: [
    [0.22, 0.32],
    [0.41, 0.51],
  ],
};

// Coverage-weighted colour of one point in unit coordinates (0..1), or null.
function shade(x, y) {
  const r = ART.radius;
  const cx = Math.min(Math.max(x, r), 1 - r);
  const cy = Math.min(Math.max(y, r), 1 - r);
  const d = Math.hypot(x - cx, y - cy);
  if (d > r) return null;
  const f = ART.frame;
  if (d > r - f || x < f || y < f || x > 1 - f || y > 1 - f) return ART.gold;
  const [ox, oy] = ART.origin;
  const dist = Math.hypot(x - ox, y - oy);
  if (dist < ART.dot) return ART.white;
  if (x >= ox && y <= oy && ART.rings.some(([inner, outer]) => dist > inner && dist < outer)) return ART.white;
  return mix(ART.light, ART.dark, (x + y) / 2);
}

// The same shapes as vectors on a 100 × 100 canvas.
export function svgIcon() {
  const u = (v) => +(v * 100).toFixed(3);
  const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');
  const [ox, oy] = ART.origin.map(u);
  const inset = u(ART.frame);
  const rings = ART.rings.map(([inner, outer]) => {
    const mid = u((inner + outer) / 2);
    return `  <path d="M ${ox} ${+(oy - mid).toFixed(3)} A ${mid} ${mid} 0 0 1 ${+(ox + mid).toFixed(3)} ${oy}" fill="none" stroke="${hex(ART.white)}" stroke-width="${u(outer - inner)}"/>`;
  });
  return [
    '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 100 100">',
    '  <defs>',
    `    <linearGradient id="emerald" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="100" y2="100">`,
    `      <stop offset="0" stop-color="${hex(ART.light)}"/>`,
    `      <stop offset="1" stop-color="${hex(ART.dark)}"/>`,
    '    </linearGradient>',
    '  </defs>',
    `  <rect width="100" height="100" rx="${u(ART.radius)}" fill="${hex(ART.gold)}"/>`,
    `  <rect x="${inset}" y="${inset}" width="${100 - 2 * inset}" height="${100 - 2 * inset}" rx="${u(ART.radius - ART.frame)}" fill="url(#emerald)"/>`,
    `  <circle cx="${ox}" cy="${oy}" r="${u(ART.dot)}" fill="${hex(ART.white)}"/>`,
    ...rings,
    '</svg>',
    '',
  ].join('\n');
}

export function renderIcon(size) {
  const samples = 4;
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let acc = [0, 0, 0],
        alpha = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const c = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size);
          if (!c) continue;
          acc = acc.map((v, k) => v + c[k]);
          alpha++;
        }
      }
      const o = (py * size + px) * 4;
      if (alpha) for (let k = 0; k < 3; k++) rgba[o + k] = Math.round(acc[k] / alpha);
      rgba[o + 3] = Math.round((alpha / (samples * samples)) * 255);
    }
  }
  return rgba;
}

function crc32(bytes) {
  let c,
    crc = 0xffffffff;
  for (const b of bytes) {
    c = (crc ^ b) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function png(size, rgba) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function ico(sizes) {
  const images = sizes.map((s) => png(s, renderIcon(s)));
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((s, k) => {
    const e = 6 + 16 * k;
    header[e] = s === 256 ? 0 : s;
    header[e + 1] = s === 256 ? 0 : s;
    header.writeUInt16LE(1, e + 4);
    header.writeUInt16LE(32, e + 6);
    header.writeUInt32LE(images[k].length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += images[k].length;
  });
  return Buffer.concat([header, ...images]);
}

const [out, ...flags] = process.argv.slice(2);
if (!out) {
  console.error('usage: make-icon.mjs OUT.cpp|- [--ico OUT.ico] [--png OUT.png] [--hicolor DIR NAME]');
  process.exit(2);
}
if (out !== '-') {
  const bytes = [...renderIcon(32)].join(',');
  writeFileSync(
    out,
    `// Generated by tools/make-icon.mjs.\n#include "main/window_icon.hpp"\n\n` +
      `const std::uint8_t quorvel::kWindowIconRgba[] = {${bytes}};\n`,
  );
}
for (let k = 0; k < flags.length; k++) {
  if (flags[k] === '--ico') writeFileSync(flags[++k], ico([16, 24, 32, 48, 64, 256]));
  else if (flags[k] === '--png') writeFileSync(flags[++k], png(256, renderIcon(256)));
  else if (flags[k] === '--hicolor') {
    const [dir, name] = [flags[++k], flags[++k]];
    for (const size of [16, 22, 24, 32, 48, 64, 128, 256, 512]) {
      const apps = `${dir}/${size}x${size}/apps`;
      mkdirSync(apps, { recursive: true });
      writeFileSync(`${apps}/${name}.png`, png(size, renderIcon(size)));
    }
    mkdirSync(`${dir}/scalable/apps`, { recursive: true });
    writeFileSync(`${dir}/scalable/apps/${name}.svg`, svgIcon());
  }
}
