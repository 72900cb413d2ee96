// Placeholder until the first capture-side type lands.
