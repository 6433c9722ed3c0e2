// What the program weighs: the stripped executable, and the page's script
// and style sheet raw and Brotli-compressed (as the executable embeds them;
// the style sheet sits inside index.html), next to their limits.
//
//   npx vite-node bench/sizes.ts STRIPPED_EXECUTABLE DIST_DIR

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [executable, distDir = 'dist'] = process.argv.slice(2);
const brotli = (text: string | Buffer) => brotliCompressSync(text, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const kib = (bytes: number) => `${(bytes / 1024).toFixed(1)} KiB`;

const page = readFileSync(join(distDir, 'index.html'), 'utf8');
const styleSheet = [...page.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((match) => match[1]).join('\n');
const assets = join(distDir, 'assets');
const scripts = readdirSync(assets).filter((name) => name.endsWith('.js'));
const sheets = readdirSync(assets).filter((name) => name.endsWith('.css')); // when not inlined
const script = scripts.map((name) => readFileSync(join(assets, name), 'utf8')).join('\n');
const style = [styleSheet, ...sheets.map((name) => readFileSync(join(assets, name), 'utf8'))].join('\n');

const scriptBrotli = brotli(script);
const styleBrotli = brotli(style);
const executableBytes = statSync(executable).size;
console.log(`stripped executable: ${executableBytes} bytes (${(executableBytes / 2 ** 20).toFixed(2)} MiB; limit 3 MB)`);
console.log(`script (${scripts.join(', ')}): ${script.length} bytes raw, ${kib(scriptBrotli)} Brotli`);
console.log(
  `style sheet (${sheets.length ? sheets.join(', ') : 'inside index.html'}): ${style.length} bytes raw, ${kib(styleBrotli)} Brotli`,
);
console.log(`script + style sheet: ${kib(scriptBrotli + styleBrotli)} Brotli (limit 30 KB); whole index.html ${kib(brotli(page))} Brotli`);
