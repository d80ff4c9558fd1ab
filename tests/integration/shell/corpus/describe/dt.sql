\dt
\dt shop.*
\dt peo*
\dt nosuch
