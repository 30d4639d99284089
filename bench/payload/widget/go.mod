module vessik.example/widget

go 1.19
