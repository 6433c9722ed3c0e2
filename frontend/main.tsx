// The page's entry: renders App into #root. index.html already holds App's
// first view written out (header and empty grid), which paints before this
// script has run; render takes those elements over instead of adding its own.
import { render } from 'preact';
import { App } from './app/App';
import './style.css';

render(<App />, document.getElementById('root')!);
