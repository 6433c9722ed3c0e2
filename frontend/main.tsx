// The page's entry: renders App into #root. index.html already holds App's
// first view written out (header and empty grid), which paints before this
// script has run; render takes those elements over instead of adding its own.
// index.html also put back the stored theme's colours before that paint; the
// theme is applied again here from its record, as this version works it out.
import { render } from 'preact';
import { App } from './app/App';
import { restoreTheme } from './app/themes';
import './style.css';

restoreTheme();
render(<App />, document.getElementById('root')!);
