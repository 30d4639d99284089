module vessik.example/meter

go 1.19
