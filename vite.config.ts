import { defineConfig, type Plugin } from 'vitest/config';
import preact from '@preact/preset-vite';
import { startScriptAfterFirstPaint } from './frontend/script-starter';

// Puts the style sheet into the page as a <style> element, so the page's
// first view (the header and the empty grid, written out in index.html) paints
// from the one document, without waiting for a second request.
function inlineStyleSheet(): Plugin {
  return {
    name: 'quorvel-inline-style-sheet',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const bundle = context.bundle ?? {};
        return html.replace(/<link rel="stylesheet"[^>]*href="\/([^"]+\.css)"[^>]*>/g, (link, fileName: string) => {
          const sheet = bundle[fileName];
          if (!sheet || sheet.type !== 'asset') return link;
          delete bundle[fileName];
          return `<style>${String(sheet.source)}</style>`;
        });
      },
    },
  };
}

// Starts the page's script after the first paint (frontend/script-starter.ts).
function scriptAfterFirstPaint(): Plugin {
  return {
    name: 'quorvel-start-script-after-first-paint',
    apply: 'build',
    transformIndexHtml: { order: 'post', handler: startScriptAfterFirstPaint },
  };
}

// The page, its script and its style sheet are built into dist/, which the
// host embeds into the executable.
export default defineConfig({
  root: 'frontend',
  base: '/',
  plugins: [preact(), inlineStyleSheet(), scriptAfterFirstPaint()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    modulePreload: false,
    target: 'es2020',
  },
  test: {
    root: '.',
    include: ['frontend/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    benchmark: { include: ['bench/**/*.bench.ts'] },
  },
});
