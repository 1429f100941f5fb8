1,ƒeƒXƒg
"open quote,2

,
‚