export function App() {
  return (
    <div class="app">
      <header class="app-header">
        <h1>Quorvel RSS Reader</h1>
      </header>
    </div>
  );
}
