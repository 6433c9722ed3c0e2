import { defineConfig, type Plugin } from 'vitest/config';
import preact from '@preact/preset-vite';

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

// The page, its script and its style sheet are built into dist/, which the
// host embeds into the executable.
export default defineConfig({
  root: 'frontend',
  base: '/',
  plugins: [preact(), inlineStyleSheet()],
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
